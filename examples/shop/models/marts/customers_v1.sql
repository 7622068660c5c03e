select
    c.customer_id,
    c.first_name,
    c.last_name,
    co.order_count
from {{ ref('stg_customers') }} as c
left join {{ ref('int_customer_orders') }} as co on c.customer_id = co.customer_id
