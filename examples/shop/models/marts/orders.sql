{{ config(tags=['finance']) }}

select
    o.order_id,
    o.customer_id,
    o.order_date,
    o.status,
    o.store_id,
    coalesce(p.total_paid, 0) as amount,
    case when o.status = 'returned' then true else false end as is_returned
from {{ ref('stg_orders') }} as o
left join {{ ref('int_order_payments') }} as p on o.order_id = p.order_id
