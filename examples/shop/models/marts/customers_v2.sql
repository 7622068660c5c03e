select
    c.customer_id,
    c.first_name || ' ' || c.last_name as full_name,
    co.first_order_date,
    co.last_order_date,
    co.order_count,
    co.lifetime_value
from {{ ref('stg_customers') }} as c
left join {{ ref('int_customer_orders') }} as co on c.customer_id = co.customer_id
